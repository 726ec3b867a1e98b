#pragma once

// Registers every layer of the program as it runs: the application, browser, preview and tasks
// layers, and the hooks that join layers which do not link each other. `main` calls it once at
// start-up, before the application launches; tests that start the program as it starts call
// it too.
void HVRegisterProgramLayers();
