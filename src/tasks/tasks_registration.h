#pragma once

// Fills what the lower layers ask of the second task engine: the facade hands every signed-in
// user's id to the task store. Called once at start-up, on the main thread.
void HVRegisterTasksLayer();
