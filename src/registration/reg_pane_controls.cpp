/*
 * Creates the controls both registration panes share, gives each its template id as object name
 * through Named, and sets its starting state. Input-group controls are parented to `input` and
 * display-group controls to `display`; the caller connects and lays them out.
 */
#include "registration/reg_pane_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "registration/reg_buttons.h"

RegPaneControls BuildRegPaneControls(QWidget* input, QWidget* display, const RegPaneControlIds& ids) {
  RegPaneControls c;
  c.load = Named(new QPushButton("Load", input), ids.load);
  c.load->setEnabled(false);
  c.useTarget = Named(new QCheckBox("Use target resolution", input), ids.useTarget);
  c.flipX = Named(new QCheckBox("Flip target in X", input), ids.flipX);
  c.flipY = Named(new QCheckBox("Flip target in Y", input), ids.flipY);
  c.voi = Named(new QComboBox(display), ids.voi);
  c.voi->addItems({"Draw VOI", "Hide VOI"});
  c.palette = Named(new QComboBox(display), ids.palette);
  c.palette->addItems({"Original", "Grey", "Color 1", "Color 2", "Black body", "Binary", "Gamma"});
  // Index 1 is "Grey".
  c.palette->setCurrentIndex(1);
  c.inverse = Named(new QCheckBox("Inverse", display), ids.inverse);
  c.blendLabel = Named(new QLabel("Blending", display), ids.blendLabel);
  c.blend = Named(new QSlider(Qt::Horizontal, display), ids.blend);
  // The slider's starting value of 50 matches the two "50%" labels below.
  c.blend->setRange(0, 100);
  c.blend->setSingleStep(1);
  c.blend->setValue(50);
  c.targetPercent = Named(new QLabel("  T \n50%", display), ids.targetPercent);
  c.referencePercent = Named(new QLabel("  R \n50%", display), ids.referencePercent);
  return c;
}
