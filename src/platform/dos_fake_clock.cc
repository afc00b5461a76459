// The fake clock: an environment whose time the test sets, every other
// call going through to the environment it was installed over.
#include "platform/dos_env.h"

namespace {

struct FakeClock {
  int64_t seconds;
  int64_t ticks;
  bool ticks_set;  // false: the wrapped environment's ticks
};
FakeClock fake_clock = {0, 0, false};
const DosEnv* inner = nullptr;  // while the fake clock is installed
DosEnv fake_env;

int64_t fake_time() { return fake_clock.seconds; }
int64_t fake_ticks() { return fake_clock.ticks_set ? fake_clock.ticks : inner->ticks(); }

// Every call but the clock's is the wrapped environment's own.
void install() {
  if (inner != nullptr) return;
  inner = dos_env();
  fake_env = *inner;
  fake_env.time = fake_time;
  fake_env.ticks = fake_ticks;
  dos_install_env(&fake_env);
}

}  // namespace

void dos_fake_time(int64_t seconds) {
  install();
  fake_clock.seconds = seconds;
}

void dos_fake_time_advance(int64_t delta) {
  install();
  fake_clock.seconds += delta;
}

void dos_fake_ticks(int64_t ticks) {
  install();
  fake_clock.ticks = ticks;
  fake_clock.ticks_set = true;
}

// Only from the top of the chain: under another wrapper the fake clock
// keeps its time, which that one still reads through it.
void dos_real_clock() {
  if (inner == nullptr || dos_env() != &fake_env) return;
  dos_install_env(inner);
  inner = nullptr;
  fake_clock = {0, 0, false};
}
