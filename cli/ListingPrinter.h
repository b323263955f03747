#pragma once

#include "cli/JsonArray.h"
#include "model/fileInformation.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

// Writes the entries of "ls" in the form and order asked for: names, the
// long form under a header line, or one JSON array (EntryJson).
class ListingPrinter {
public:
    using Entry = std::shared_ptr<fileInformation>;
    enum class Form { names, details, json };
    // `listed` keeps the listing's order (folders first, as the window shows
    // them); size and time put the largest and the newest first.
    enum class Order { listed, name, size, time };

    struct Options {
        Form form = Form::names;
        Order order = Order::listed;
        bool reverse = false;
        // Sizes in bytes rather than "2.0 KB".
        bool exactBytes = false;
        // The signed-in user, who decides what reads as read-only.
        std::string user;
    };

    ListingPrinter(std::ostream& out, Options options);
    // "name", "size" or "time"; nothing for any other word.
    static std::optional<Order> orderNamed(const std::string& word);

    void sort(std::vector<Entry>& entries) const;
    // `shown` is the name the text forms give it: its own name, or its
    // path below the folder listed.
    void print(const fileInformation& entry, const std::string& shown);
    // Ends the output: closes the JSON array; the long form's header stands
    // even over nothing. Where the listing failed before anything was
    // written, nothing is.
    void finish(bool succeeded);

private:
    void begin();
    std::ostream& out_;
    Options options_;
    JsonArray array_;
    bool begun_ = false;
};

}  // namespace tarnwick
