#pragma once
// The shell's side of the base library's services: the file error texts,
// the overwrite and delete prompt and the skinned progress window.

// Installs them (InitShellHandlers does); Uninstall puts the defaults back.
void InstallFileShellServices();
void UninstallFileShellServices();
