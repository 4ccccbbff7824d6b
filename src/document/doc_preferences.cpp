// The preferences in force: replaced whole, and the conversions they put in force for a dataset.
#include "document/pallaskop_doc.h"

void CPallaskopDoc::SetPrefs(const Preferences& prefs) { static_cast<Preferences&>(*this) = prefs; }

void CPallaskopDoc::TakeConversionPreferences(bool downsampleMethod) {
  iRgbToGray = iRgbToGrayPref;
  if (downsampleMethod) iDownsampleMethod = iDownsampleMethodPref;
}
