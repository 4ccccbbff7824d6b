// The preference dialogs laid out from their templates: every control inside the dialog and clear of
// the others it does not belong to. With PALLASKOP_SHOT_DIR set, each dialog is also saved as a picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include "app/annotation_dlg.h"
#include "app/option_dlg.h"
#include "app/pk_pref_dlg.h"
#include "app/pref_layout_dlg.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "test_support.h"

namespace {

// A ViewingTarget whose every override does nothing, so the viewing dialog can be built and shown
// with nothing reacting to what it calls.
class NoTarget : public ViewingTarget {
  void ApplyDisplaySettings(int32_t) override {}
  void LayoutPanes() override {}
  void RefreshViews() override {}
  void InvalidateNavigator() override {}
  void LoadSprImage(bool) override {}
  void ShowNavigatorPane() override {}
  void SavePreferences() override {}
  void StoreImmediate(int32_t, int32_t, int32_t, int32_t) override {}
};

// An AnnotationHost whose refresh, repaint and redraw calls have no effect, giving the annotation
// dialog a host without any views.
class NoHost : public AnnotationHost {
  void RefreshAnnotationLayout() override {}
  void RepaintViews() override {}
  void RedrawView() override {}
};

// Controls (group boxes aside) that are shown must lie inside the dialog and must not overlap.
void ExpectTidyLayout(QDialog& dialog, const char* name) {
  // Shown first: isVisible is false for children of a hidden dialog, so without this every control
  // would be skipped and nothing checked.
  dialog.show();
  const QRect inside = dialog.rect();
  std::vector<QWidget*> controls;
  // Only direct children are checked; a group box is skipped, so controls placed over its frame do
  // not count as overlapping it.
  for (QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!child->isVisible() || qobject_cast<QGroupBox*>(child)) continue;
    EXPECT_TRUE(inside.contains(child->geometry())) << name << ": " << child->metaObject()->className() << " "
                                                    << child->objectName().toStdString();
    controls.push_back(child);
  }
  // Each pair is compared once (j > i): 5 controls give 10 checks. Controls that only touch, such
  // as x 0..9 and 10..19, do not intersect.
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << name << ": " << controls[i]->metaObject()->className() << " at " << controls[i]->x() << ","
          << controls[i]->y() << " and " << controls[j]->metaObject()->className() << " at " << controls[j]->x()
          << "," << controls[j]->y();
  // The picture is written only when the variable is set, e.g. "<folder>/viewing.png" for the
  // first dialog.
  if (const char* folder = std::getenv("PALLASKOP_SHOT_DIR"))
    dialog.grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
}

TEST(PreferenceDialogs, LaidOutFromTheirTemplates) {
  // Settings the dialogs read or store go under a temporary folder instead of the user's own.
  testing_support::TempDir config;
  testing_support::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
  NoTarget target;
  ViewingState state;
  state.volumeLoaded = true;
  state.coronalShown = state.sagittalShown = true;
  COptionDlg viewing(Preferences{}, state, target);
  ExpectTidyLayout(viewing, "viewing");

  Preferences values;
  values.sTempDir = "/data/tmp";
  values.sSystemFolder = "/opt/pallaskop";
  values.iAfterSaveAction = 3;
  CPKPrefDlg loadSave(values);
  ExpectTidyLayout(loadSave, "load_save");

  CPrefLayoutDlg layout(StatusPaneSizing{});
  ExpectTidyLayout(layout, "layout");

  CPallaskopDoc doc;
  MutableDataset(doc).ViewingMode = kView3D;
  MutableDataset(doc).annotation.onViews = 1;
  MutableDataset(doc).lfAnnotation.lfHeight = -13;
  MutableDataset(doc).lfAnnotation.lfWeight = 700;
  // The font pointer names a field of the same dataset, and doc is declared before the dialog, so
  // it outlives the dialog that reads it.
  MutableDataset(doc).annotation.font = &MutableDataset(doc).lfAnnotation;
  MutableDataset(doc).annotation.textColor[0] = MutableDataset(doc).annotation.textColor[1] = 255;
  MutableDataset(doc).annotation.backColor[2] = 128;
  NoHost host;
  CAnnotationDlg annotation(doc, host);
  ExpectTidyLayout(annotation, "annotation");
}

}  // namespace
