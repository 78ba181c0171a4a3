// The notices that several dialogues share.
#include "ui/notices.h"

void FileNotFoundNotice(Screen& screen, ProgramState& state) {
  ShowNotice(screen, kFileNotFound);
  state.load_failed = 1;
}
