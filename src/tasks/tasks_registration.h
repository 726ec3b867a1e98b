#pragma once

// Fills what the lower layers ask of the second task engine: at every sign-in the facade hands
// the signed-in user's id to the task store, and the browse session gets a task manager for
// that user. Called once at start-up, on the main thread.
void HVRegisterTasksLayer();
