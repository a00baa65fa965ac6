// Starting the extracted setup program and waiting for it while the event queue is served.
#include "loader/launch_wait.h"

#include "messages/message_format.h"
#include "messages/message_table.h"
#include "platform/os.h"

namespace wexo {

std::uint32_t LaunchAndWait(const std::string& exeName, const std::string& params) {
  // The command goes to the platform whole; one it cannot start whole is not started at all, since
  // a setup program given a cut /DIR= would install into the wrong folder.
  const StartedProgram program = StartProgram(exeName, params);
  if (!program.Started()) RaiseMessage(MsgIdLaunchFailed);
  // No timeout: the loader returns only once the program has ended. Its own queue is served
  // meanwhile, so the platform never takes it for hung.
  while (!WaitForEndOrInput(program)) DrainMessageQueue();
  return ExitCodeOf(program);
}

}  // namespace wexo
