// A fetcher for the tests of the check run that carries out its orders
// in the test's own process: it reads each order file as httpget.exe
// would, and writes the answer it was given for the URL into the
// order's files when it lets the order end. Orders end oldest first or
// newest first, a stalled one only after some waits; an order may fail,
// be lied about, or the fetcher may take none at all.
#ifndef ZEB_TESTS_UNIT_FAKE_FETCHER_H_
#define ZEB_TESTS_UNIT_FAKE_FETCHER_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "temp_drive.h"

// What the fake does with the order for one URL.
struct FakeAnswer {
  std::string header =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nLast-Modified: Tue, 02 Feb 1999 "
      "00:00:00 GMT\r\n";
  std::string body;
  int status = 0;     // the order's return code word
  int stall = 0;      // waits the order lets pass before it may end
  bool write = true;  // false: it says done but writes nothing (a lie)
  std::string said;   // what the fetcher says of it on the error stream
};

class FakeFetcher final : public Fetcher {
 public:
  std::map<std::string, FakeAnswer> answers;  // by URL; others get a default answer
  bool many_orders = true;
  bool newest_first = false;  // orders end in the reverse of their start
  bool broken = false;        // no order can be handed over: each page is run in turn

  // What the run asked of it.
  std::vector<std::string> started;  // URLs, in the order started
  std::vector<std::string> run_in_turn;
  int most_under_way = 0;
  std::map<std::string, int> most_to_host;
  int highest_slot = 0;
  int aborted = 0;

  int start(const WorkSlot& slot) override {
    if (broken) return -1;
    Order order = read_order(slot);
    started.push_back(order.url);
    order.stall = answer_for(order.url).stall;
    under_way_[slot.number] = order;
    highest_slot = std::max(highest_slot, slot.number);
    most_under_way = std::max(most_under_way, static_cast<int>(under_way_.size()));
    std::map<std::string, int> hosts;
    for (const auto& [number, o] : under_way_) ++hosts[std::string(url_host(o.url.c_str()))];
    for (const auto& [host, count] : hosts)
      most_to_host[host] = std::max(most_to_host[host], count);
    return 0;
  }
  bool can_start() const override { return !broken; }
  bool takes_many_orders() const override { return many_orders; }
  void wait_any(int64_t) override {
    for (auto& [number, order] : under_way_)
      if (order.stall > 0) --order.stall;
    int chosen = -1;
    for (const auto& [number, order] : under_way_) {
      if (order.stall > 0) continue;
      if (chosen < 0 || (newest_first ? order.sequence > under_way_[chosen].sequence
                                      : order.sequence < under_way_[chosen].sequence))
        chosen = number;
    }
    if (chosen >= 0) end(chosen);
  }
  bool done(int slot) override { return under_way_.count(slot) == 0; }
  int finish(const WorkSlot& slot) override {
    if (under_way_.count(slot.number) != 0) end(slot.number);
    Ended ended = ended_[slot.number];
    ended_.erase(slot.number);
    if (!ended.said.empty()) dos_puts(dos_stderr(), ended.said.c_str());
    return ended.status;
  }
  int run(const WorkSlot& slot) override {
    Order order = read_order(slot);
    run_in_turn.push_back(order.url);
    const FakeAnswer& answer = answer_for(order.url);
    if (answer.write) write_answer(order, answer);
    if (!answer.said.empty()) dos_puts(dos_stderr(), answer.said.c_str());
    return answer.status;
  }
  void abort_all() override {
    aborted += static_cast<int>(under_way_.size());
    under_way_.clear();
  }

 private:
  struct Order {
    std::string url;
    std::string header_path;
    std::string body_path;
    int stall = 0;
    int sequence = 0;
  };
  struct Ended {
    int status = 0;
    std::string said;
  };

  const FakeAnswer& answer_for(const std::string& url) {
    auto found = answers.find(url);
    if (found != answers.end()) return found->second;
    FakeAnswer& made = answers[url];
    made.body = "page " + url + "\r\n";
    return made;
  }

  static std::string host_path(const std::string& dos) {
    char host[4096];
    EXPECT_EQ(dos_host_path(dos.c_str(), host, sizeof host), 0) << dos;
    return host;
  }

  // The order as httpget.exe reads it: its URL and the answer's paths.
  Order read_order(const WorkSlot& slot) {
    Order order;
    order.sequence = ++sequence_;
    std::ifstream in(host_path(order_path(slot)), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto value = [&](const std::string& key) {
        return line.rfind(key, 0) == 0 ? line.substr(key.size()) : std::string();
      };
      if (line.rfind("URI: ", 0) == 0) order.url = value("URI: ");
      if (line.rfind("Response-Header: ", 0) == 0)
        order.header_path = host_path(value("Response-Header: "));
      if (line.rfind("Response-Entity-Body: ", 0) == 0)
        order.body_path = host_path(value("Response-Entity-Body: "));
    }
    EXPECT_FALSE(order.url.empty()) << "an order without its URL";
    return order;
  }

  static void write_answer(const Order& order, const FakeAnswer& answer) {
    spit(order.header_path, answer.header);
    spit(order.body_path, answer.body);
  }

  void end(int number) {
    Order order = under_way_[number];
    under_way_.erase(number);
    const FakeAnswer& answer = answer_for(order.url);
    if (answer.write) write_answer(order, answer);
    ended_[number] = {answer.status, answer.said};
  }

  int sequence_ = 0;
  std::map<int, Order> under_way_;
  std::map<int, Ended> ended_;
};

#endif  // ZEB_TESTS_UNIT_FAKE_FETCHER_H_
