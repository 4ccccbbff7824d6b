// The failure the steps of opening a dataset raise; the reasons are already in the open's messages.
#pragma once

struct OpenFailure {};
