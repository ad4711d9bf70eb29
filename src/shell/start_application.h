#pragma once

namespace velmora::shell {

class DialogService;
class MainWindow;

// Prepares the process, registers the services and the program's own command, builds the
// context on its own thread and runs the window's event loop. Returns the exit code when the loop
// ends; start-up failures end the process.
int start_application(int argc, char** argv);

// Runs once when the event loop is ready: hands the dialog service its window. Throws when the
// dialog service is not registered.
void setup_hook(DialogService* dialogs, MainWindow& window);

}  // namespace velmora::shell
