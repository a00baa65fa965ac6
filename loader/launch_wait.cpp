// Starting the extracted setup program and waiting for it while the event queue is served.
#include "loader/launch_wait.h"

#include "messages/message_format.h"
#include "messages/message_table.h"
#include "platform/os.h"

namespace wexo {

void LaunchAndWait(const ShortText& exeName, const ShortText& params) {
  // The command goes to the platform whole: its own limit is far above the 255 of params.
  const StartedProgram program = StartProgram(exeName, params.Str());
  if (!program.Started()) RaiseMessage(MsgIdLaunchFailed);
  // No timeout: the loader returns only once the program has ended. Its own queue is served
  // meanwhile, so the platform never takes it for hung.
  while (!WaitForEndOrInput(program)) DrainMessageQueue();
}

}  // namespace wexo
