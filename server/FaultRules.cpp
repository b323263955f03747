#include "server/FaultRules.h"

#include "server/ServerText.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace tarnwick {

namespace {

bool parseAction(std::istringstream& in, Fault& fault, int64_t& times) {
    std::string action;
    in >> action;
    std::string rest;
    std::getline(in, rest);
    size_t timesAt = rest.find("times=");
    if (timesAt != std::string::npos) {
        times = ServerText::toInt(rest.substr(timesAt + 6), -1);
        rest = rest.substr(0, timesAt);
    }
    while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    if (action == "status") {
        fault.kind = Fault::Kind::Status;
        size_t space = rest.find(' ');
        fault.status = static_cast<int>(ServerText::toInt(rest.substr(0, space), 500));
        fault.body = space == std::string::npos ? "" : rest.substr(space + 1);
        return true;
    }
    fault.amount = ServerText::toInt(rest, 0);
    if (action == "delay") fault.kind = Fault::Kind::Delay;
    else if (action == "stall") fault.kind = Fault::Kind::Stall;
    else if (action == "drop-reply") fault.kind = Fault::Kind::DropReply;
    else if (action == "drop-request") fault.kind = Fault::Kind::DropRequest;
    else return false;
    return true;
}

}  // namespace

Fault FaultRules::match(const std::string& method, const std::string& target) {
    if (file_.empty()) return {};
    std::ifstream in(file_);
    std::string line;
    std::lock_guard lock(mutex_);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string ruleMethod, pattern;
        words >> ruleMethod >> pattern;
        if (ruleMethod != "*" && ruleMethod != method) continue;
        try {
            if (!std::regex_search(target, std::regex(pattern))) continue;
        } catch (const std::regex_error&) {
            continue;
        }
        Fault fault;
        int64_t times = -1;
        if (!parseAction(words, fault, times)) continue;
        if (times >= 0 && used_[line] >= times) continue;
        ++used_[line];
        return fault;
    }
    return {};
}

}  // namespace tarnwick
