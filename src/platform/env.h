// The process environment and start-up, the same on every system: UTF-8 text throughout.
#pragma once

#include <string>
#include <vector>

namespace qv::platform {

// The system this build is for, where a text must say what differs (`help environment`).
enum class System { Posix, Windows };
System ThisSystem();

// The value of the environment variable `name` as UTF-8; "" when it is unset.
std::string GetEnv(const char* name);

// Called first thing in main. On Windows the standard streams are switched to binary, so that
// pipes and files receive exactly the bytes the program writes, as on Linux; on POSIX systems
// the children the program starts are its own to wait for, even under a parent that ignores
// SIGCHLD.
void PrepareProcess();

// The command-line arguments after the program name, as UTF-8 (on Windows from the wide
// command line, whatever the system's code page).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace qv::platform
