#pragma once

// Fills the action controller's tables with the handlers of the application layer and
// registers its screen classes. Called once at start-up, before the application launches.
void HVRegisterAppLayer();
