// The frame's save commands: their bodies are the export subsystem's.
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "voi_export/save_commands.h"

// Each handler passes the side SaveSide() reports and one fixed plane to the shared dataset save
// routine; the three dataset handlers differ only in the plane constant.
void CMainFrame::OnSaveCorDataset() { OnSaveDataset(commands_->SaveSide(), kSaveCoronal); }
void CMainFrame::OnSaveSagDataset() { OnSaveDataset(commands_->SaveSide(), kSaveSagittal); }
void CMainFrame::OnSaveTraDataset() { OnSaveDataset(commands_->SaveSide(), kSaveTransaxial); }
// The single-image handlers follow the same pattern through OnSaveSingleImage.
void CMainFrame::OnSaveCorImage() { OnSaveSingleImage(commands_->SaveSide(), kSaveCoronal); }
void CMainFrame::OnSaveSagImage() { OnSaveSingleImage(commands_->SaveSide(), kSaveSagittal); }
void CMainFrame::OnSaveTraImage() { OnSaveSingleImage(commands_->SaveSide(), kSaveTransaxial); }
