// placeholder
void HVRegisterDialogActions() { }
