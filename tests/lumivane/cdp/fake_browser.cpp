// A stand-in browser for the debugger client's tests. It speaks the pipe
// protocol on descriptors 3 (commands in) and 4 (messages out) and follows
// the script in $HOME/script (HOME is the profile directory), one step a line:
//
//   dump              write argv, environment, open descriptors, pid, process
//                     group and signal mask/ignore sets to $HOME/dump
//   read              read one command; its id becomes $ID (exit at end of input)
//   send TEXT         write TEXT with $ID replaced and \0 as a NUL byte
//   reply JSON        like send, followed by one NUL
//   big N             a reply to $ID of exactly N bytes, then one NUL
//   record            write the last command read, its NUL and then the rest of
//                     the command pipe to $HOME/commands until its end
//   ignoreterm        ignore SIGTERM from now on
//   child             fork a child that ignores SIGTERM and stays in the group
//   escape            fork a program that ignores SIGTERM, holds the pipes and
//                     leaves the group and the environment; its pid goes to
//                     $HOME/escaped
//   close3            close the command pipe
//   hang              wait for a signal forever
//   exit N            exit with status N
//
// After the last step it reads the command pipe until its end and exits.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kCommandsIn = 3;
constexpr int kEventsOut = 4;

std::string home() {
  const char* h = std::getenv("HOME");
  return h != nullptr ? h : ".";
}

void writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) std::_Exit(3);
    done += static_cast<std::size_t>(n);
  }
}

// One NUL-terminated command, or false at the end of input.
bool readCommand(std::string& out) {
  out.clear();
  char c;
  for (;;) {
    ssize_t n = ::read(kCommandsIn, &c, 1);
    if (n <= 0) return false;
    if (c == '\0') return true;
    out.push_back(c);
  }
}

std::string commandId(const std::string& command) {
  auto p = command.find("\"id\":");
  if (p == std::string::npos) return "0";
  p += 5;
  auto e = command.find_first_not_of("0123456789", p);
  return command.substr(p, e - p);
}

std::string expand(const std::string& text, const std::string& id) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "$ID") == 0) {
      out += id;
      i += 2;
    } else if (text.compare(i, 2, "\\0") == 0) {
      out.push_back('\0');
      i += 1;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The value of one "Key:\tvalue" line of /proc/self/status.
std::string statusValue(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) {
      auto v = line.find_first_not_of(" \t", key.size() + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
  }
  return "?";
}

void dump(char** argv) {
  std::ostringstream out;
  for (char** a = argv; *a != nullptr; ++a) out << "arg " << *a << "\n";
  for (char** e = environ; *e != nullptr; ++e) out << "env " << *e << "\n";
  DIR* d = ::opendir("/proc/self/fd");
  if (d != nullptr) {
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == ::dirfd(d)) continue;
      char target[256] = {};
      std::string path = std::string("/proc/self/fd/") + e->d_name;
      ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
      out << "fd " << e->d_name << " " << (n > 0 ? target : "?") << "\n";
    }
    ::closedir(d);
  }
  out << "pid " << ::getpid() << "\n";
  out << "pgid " << ::getpgid(0) << "\n";
  out << "sigblk " << statusValue("SigBlk") << "\n";
  out << "sigign " << statusValue("SigIgn") << "\n";
  std::ofstream(home() + "/dump") << out.str();
}

void record(const std::string& last) {
  std::ofstream file(home() + "/commands", std::ios::binary);
  file << last << '\0';
  file.flush();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(kCommandsIn, buf, sizeof buf);
    if (n <= 0) break;
    file.write(buf, n);
    file.flush();
  }
}

// A child that keeps both pipe ends open and ignores SIGTERM. With
// `escape` it also leaves the process group and the browser's environment
// behind (as a daemon might), so nothing ties it to the browser any more;
// its pid goes to $HOME/escaped so the test can end it.
void leaveChild(bool escape) {
  int sync[2];
  if (::pipe(sync) != 0) std::_Exit(4);
  pid_t pid = ::fork();
  if (pid < 0) std::_Exit(4);
  if (pid == 0) {
    ::signal(SIGTERM, SIG_IGN);
    if (escape) {
      ::setsid();
      std::ofstream(home() + "/escaped") << ::getpid() << "\n";
    }
    (void)!::write(sync[1], "x", 1);
    ::close(sync[1]);
    if (escape) {
      char* const args[] = {const_cast<char*>("sleep"), const_cast<char*>("1000"), nullptr};
      char* const env[] = {const_cast<char*>("PATH=/bin"), nullptr};
      ::execve("/bin/sleep", args, env);
    }
    for (;;) ::pause();
  }
  char c;
  ::close(sync[1]);
  (void)!::read(sync[0], &c, 1);
  ::close(sync[0]);
}

std::string bigReply(const std::string& id, std::size_t size) {
  std::string head = "{\"id\":" + id + ",\"result\":{\"s\":\"";
  const std::string tail = "\"}}";
  if (size < head.size() + tail.size()) std::_Exit(5);
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

}  // namespace

int main(int, char** argv) {
  // Read whole, so the script's descriptor is closed before any dump.
  std::istringstream script([] {
    std::ifstream in(home() + "/script");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }());
  std::string line;
  std::string command;
  std::string id = "0";
  while (std::getline(script, line)) {
    const auto space = line.find(' ');
    const std::string step = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (step == "dump") {
      dump(argv);
    } else if (step == "read") {
      if (!readCommand(command)) return 0;
      id = commandId(command);
    } else if (step == "send") {
      writeAll(kEventsOut, expand(arg, id));
    } else if (step == "reply") {
      writeAll(kEventsOut, expand(arg, id) + std::string(1, '\0'));
    } else if (step == "big") {
      writeAll(kEventsOut, bigReply(id, std::stoul(arg)) + std::string(1, '\0'));
    } else if (step == "record") {
      record(command);
    } else if (step == "ignoreterm") {
      ::signal(SIGTERM, SIG_IGN);
    } else if (step == "child") {
      leaveChild(false);
    } else if (step == "escape") {
      leaveChild(true);
    } else if (step == "close3") {
      ::close(kCommandsIn);
    } else if (step == "hang") {
      for (;;) ::pause();
    } else if (step == "exit") {
      return std::atoi(arg.c_str());
    } else {
      return 6;
    }
  }
  while (readCommand(command)) {
  }
  return 0;
}
