/*
 * Decides, for each request, which fault-injection rule from the rules file applies, if any. match
 * rereads the file on every call and walks its lines in order; parseAction splits off a rule's
 * action and argument after takeOptions has peeled the trailing key=value options off the line.
 * Counters and random generators live in maps keyed by the full rule text and guarded by mutex_,
 * so they persist across requests and a rule edited in the file starts afresh. The first rule that
 * matches and passes its options is returned, otherwise a Fault of kind None.
 */
#include "server/FaultRules.h"

#include "server/ServerText.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace tarnwick {

namespace {

// Options stand at the end of a rule, after its action's argument.
struct RuleOptions {
    int64_t times = -1;
    int64_t every = 1;
    double chance = 1.0;
    uint64_t seed = 1;
    int64_t from = -1;
};

// Peels known key=value words off the end one at a time and stops at the first word that is not
// one, returning what is left: "503 busy times=2 every=3" sets every and times and leaves "503
// busy".
std::string takeOptions(std::string rest, RuleOptions& options)
{
    for (;;) {
        while (!rest.empty() && rest.back() == ' ')
            rest.pop_back();
        size_t space = rest.rfind(' ');
        std::string word = space == std::string::npos ? rest : rest.substr(space + 1);
        size_t eq = word.find('=');
        std::string key = eq == std::string::npos ? "" : word.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        // every is held at 1 or more so the modulo in match never divides by zero; an unparsable
        // chance reads as 0 and the rule never applies.
        if (key == "times")
            options.times = ServerText::toInt(value, -1);
        else if (key == "every")
            options.every = std::max<int64_t>(1, ServerText::toInt(value, 1));
        else if (key == "chance")
            options.chance = std::strtod(value.c_str(), nullptr);
        else if (key == "seed")
            options.seed = static_cast<uint64_t>(ServerText::toInt(value, 1));
        else if (key == "from")
            options.from = ServerText::toInt(value, -1);
        else
            return rest;
        rest = space == std::string::npos ? "" : rest.substr(0, space);
    }
}

bool parseAction(std::istringstream& in, Fault& fault, RuleOptions& options)
{
    std::string action;
    in >> action;
    std::string rest;
    std::getline(in, rest);
    rest = takeOptions(rest, options);
    while (!rest.empty() && rest.front() == ' ')
        rest.erase(rest.begin());
    if (action == "status") {
        fault.kind = Fault::Kind::Status;
        size_t space = rest.find(' ');
        // The first word is the code (500 passed as the fallback), the rest of the line the body.
        fault.status = static_cast<int>(ServerText::toInt(rest.substr(0, space), 500));
        fault.body = space == std::string::npos ? "" : rest.substr(space + 1);
        return true;
    }
    // The other actions take one number, milliseconds or bytes depending on the kind.
    fault.amount = ServerText::toInt(rest, 0);
    if (action == "delay")
        fault.kind = Fault::Kind::Delay;
    else if (action == "stall")
        fault.kind = Fault::Kind::Stall;
    else if (action == "drop-reply")
        fault.kind = Fault::Kind::DropReply;
    else if (action == "drop-request")
        fault.kind = Fault::Kind::DropRequest;
    else
        return false;
    return true;
}

}  // namespace

Fault FaultRules::match(const std::string& method, const std::string& target, std::optional<int64_t> rangeStart)
{
    if (file_.empty())
        return {};
    std::ifstream in(file_);
    std::string line;
    // The lock covers the counters; the file is reopened on each call, so edits take effect at the
    // next request.
    std::lock_guard lock(mutex_);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string ruleMethod, pattern;
        words >> ruleMethod >> pattern;
        if (ruleMethod != "*" && ruleMethod != method)
            continue;
        // A pattern that does not compile skips its rule instead of failing the request.
        try {
            if (!std::regex_search(target, std::regex(pattern)))
                continue;
        } catch (const std::regex_error&) {
            continue;
        }
        Fault fault;
        RuleOptions options;
        if (!parseAction(words, fault, options))
            continue;
        // A rule with from= never applies to requests without a range.
        if (options.from >= 0 && (!rangeStart || *rangeStart < options.from))
            continue;
        // Spent rules are skipped before counting, so they no longer advance their counters.
        if (options.times >= 0 && used_[line] >= options.times)
            continue;
        // Every match counts and draws, taken or not, so the requests a
        // rule hits follow from the rule alone.
        int64_t seen = ++seen_[line];
        // The generator is seeded at the rule's first match and kept, so the draws follow the same
        // sequence on each run.
        auto random = randoms_.try_emplace(line, options.seed).first;
        bool drawn = std::uniform_real_distribution<double>(0.0, 1.0)(random->second) < options.chance;
        // With every=3, matches 3, 6 and 9 are candidates; of those, only ones whose draw falls
        // under chance apply.
        if (seen % options.every != 0 || !drawn)
            continue;
        ++used_[line];
        return fault;
    }
    return {};
}

}  // namespace tarnwick
