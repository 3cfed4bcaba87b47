#pragma once
// Registers the message windows' openers ("TFrmSMSDataInfo", "TfrmMySiteSMSInfo") with
// WindowOpeners.
void InstallMessageWindows();
