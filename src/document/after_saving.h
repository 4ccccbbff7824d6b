// The action after a dataset was saved, as the saving commands run it: the document's
// RunAfterSavingAction with the program paths offered for configuration, and the launcher's text of a
// failure shown to the user.
#pragma once

#include <cstdint>
#include <string>

class CPallaskopDoc;

// The last line of RunAfterSavingAction's offer to configure a program path that was not found or could
// not be started; the offer ends the messages when the user answered No to it.
inline constexpr const char* kConfigureProgramOffer = "\nAfter succeful configuration, dataset will be shown.\n";

// Runs the action (0..5, as RunAfterSavingAction) with the offer, and shows the text of a failure in a
// box ("Attention!"), unless the user has just read it in the offer and answered No: a program that
// cannot be started, and after Yes the configured one that fails too, are always told. Returns the
// launcher's result.
int32_t AfterSavingAction(CPallaskopDoc& doc, const std::string& datasetPath, int32_t action);
