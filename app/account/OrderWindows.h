#pragma once
// Registers the subscription windows with the main window's openers (WindowOpeners.h):
// "TfrmOrderManage" (values OrderType "0"/"1" and Caption) and "TfrmMyOrderInfo".
void InstallOrderWindows();
