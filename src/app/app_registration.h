#pragma once

// Fills HVUIApplication's tables and kit::ClassRegistry with the application layer's handlers
// and screens. Called once at start-up.
void HVRegisterAppLayer();
