// Fonts named as the system's drawing code names them: a face and a size in points at 96 pixels per
// inch, so that a label has the same pixel height on every screen.
#pragma once

#include <QFont>
#include <string>

QFont PointFont(const std::string& face, double points);
