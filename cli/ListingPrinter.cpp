/*
 * Sorts and prints listing entries: sort orders the vector, print writes each entry in the chosen
 * form, and finish ends the output, with begin writing the long form's header once, before the
 * first entry or at the end.
 */
#include "cli/ListingPrinter.h"

#include "cli/EntryFormat.h"
#include "cli/EntryJson.h"
#include "local/NSDateRFC1123.h"
#include "platform/ComposedName.h"
#include "platform/Localization.h"

#include <algorithm>

namespace tarnwick {

namespace {

// Entries without a readable date count as the oldest.
std::chrono::system_clock::time_point modified(const fileInformation& entry)
{
    return NSDateRFC1123::dateFromRFC1123(entry.lastModifiedTime()).value_or(std::chrono::system_clock::time_point::min());
}

}  // namespace

ListingPrinter::ListingPrinter(std::ostream& out, Options options) : out_(out), options_(std::move(options)), array_(out) {}

std::optional<ListingPrinter::Order> ListingPrinter::orderNamed(const std::string& word)
{
    if (word == "name")
        return Order::name;
    if (word == "size")
        return Order::size;
    if (word == "time")
        return Order::time;
    return std::nullopt;
}

void ListingPrinter::sort(std::vector<Entry>& entries) const
{
    auto byName = [](const Entry& a, const Entry& b) { return ComposedName::of(a->displayName()) < ComposedName::of(b->displayName()); };
    switch (options_.order) {
    case Order::listed: break;
    // stable_sort keeps the listing's order among entries the comparison ties.
    case Order::name: std::stable_sort(entries.begin(), entries.end(), byName); break;
    case Order::size:
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            // Larger first, ties by name: sizes 30 (c), 10 (b), 30 (a) give a, c, b.
            return a->fileSize() != b->fileSize() ? a->fileSize() > b->fileSize() : byName(a, b);
        });
        break;
    case Order::time:
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            const auto first = modified(*a), second = modified(*b);
            return first != second ? first > second : byName(a, b);
        });
        break;
    }
    // Reversing the whole sorted list also reverses the name ties: a, c, b becomes b, c, a.
    if (options_.reverse)
        std::reverse(entries.begin(), entries.end());
}

void ListingPrinter::begin()
{
    if (begun_)
        return;
    begun_ = true;
    if (options_.form == Form::details)
        out_ << Localization::text("cli_listing_header") << "\n";
}

void ListingPrinter::print(const fileInformation& entry, const std::string& shown)
{
    begin();
    // The slash is added only in the two text forms.
    const std::string folderMark = entry.isFolder() ? "/" : "";
    switch (options_.form) {
    case Form::names: out_ << EntryFormat::printable(shown) << folderMark << "\n"; break;
    case Form::details: out_ << EntryFormat::longLine(entry, options_.user, shown, options_.exactBytes) << folderMark << "\n"; break;
    case Form::json: array_.add(EntryJson::of(entry, options_.user)); break;
    }
}

void ListingPrinter::finish(bool succeeded)
{
    // A listing that failed before writing anything prints nothing; once begun, the output is
    // still ended so a JSON array closes, and an empty success writes the header or [].
    if (!succeeded && !begun_)
        return;
    begin();
    if (options_.form == Form::json)
        array_.close();
}

}  // namespace tarnwick
