#pragma once
// Registers the profile, settings, record and search windows with WindowOpeners: TFrmUserInfo,
// TFrmSystemSet, TfrmMySearchRecord, TfrmMyAddCentRecord, TfrmMyCollectionInfo,
// TFrmTariffSearch, TFrmServiceSearch.
void InstallProfileWindows();
