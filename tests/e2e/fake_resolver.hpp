#pragma once
// A name server of the test's own on port 53 of a loopback address other
// than 127.0.0.1, over UDP and TCP. It records every query and answers each
// A query with 127.0.0.1 (every other type with an empty answer), so that a
// name that does get resolved also leads to the test's listener.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace e2e {

class FakeResolver {
 public:
  // Takes the first free address from 127.0.0.77 on (port 53 of one address
  // serves one resolver; tests may run side by side).
  static platform::Result<std::unique_ptr<FakeResolver>> start();
  ~FakeResolver();

  const std::string& address() const { return address_; }
  // The text of a resolv.conf that names only this resolver.
  std::string resolvConf() const;
  // Every query so far, as "name type" (type as its number, 1 for A).
  std::vector<std::string> queries() const;

 private:
  FakeResolver(std::string address, platform::UniqueFd udp, platform::UniqueFd tcp);
  void serve(std::stop_token stop);
  void answerTcp(int fd);
  // Records the query and gives the answer, or nothing for bytes that are no query.
  std::string handle(const std::string& query);

  std::string address_;
  platform::UniqueFd udp_;
  platform::UniqueFd tcp_;
  mutable std::mutex mu_;
  std::vector<std::string> queries_;
  std::jthread thread_;  // owns udp_ and tcp_ while it runs
};

}  // namespace e2e
