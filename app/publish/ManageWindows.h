#pragma once
// Registers the management window's opener ("TCarManageform") with WindowOpeners.
void InstallManageWindows();
