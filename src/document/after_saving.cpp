#include "document/after_saving.h"

#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "platform/prompts.h"

int32_t AfterSavingAction(CPallaskopDoc& doc, const std::string& datasetPath, int32_t action) {
  std::string messages;
  const int32_t result = doc.RunAfterSavingAction(messages, datasetPath, action, 1);
  // After Yes the second launch replaces the text with its own reason, or succeeds.
  const bool declined = messages.ends_with(kConfigureProgramOffer);
  if (result != 0 && !declined && !messages.empty())
    platform::MessageBox(messages, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1,
                         doc.Host() ? doc.Host()->MainWindow() : nullptr);
  return result;
}
