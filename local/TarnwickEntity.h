#pragma once

#include <libxml/tree.h>

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// A record that turns itself into one XML element and back, and is kept as
// one file named after the record in the configuration folder.
class TarnwickEntity {
public:
    explicit TarnwickEntity(std::string entityName);
    virtual ~TarnwickEntity() = default;
    TarnwickEntity(const TarnwickEntity&) = delete;
    TarnwickEntity& operator=(const TarnwickEntity&) = delete;

    const std::string& entityName() const { return entityName_; }

    // A new element named entityName without children; the caller owns it.
    // Subclasses call this first and add one child per field.
    virtual xmlNodePtr entity2XmlElement() const;
    // Subclasses read their fields from the root element, then call this.
    virtual void xmlElement2Entity(xmlNodePtr root);
    virtual std::string description() const;

    // Writes the whole file at once: a new private (0600) file replaces the
    // old one, so a reader never sees half a file, and saves from several
    // threads follow one another, the later content winning. False when the
    // file could not be written; the old file is then left as it was.
    bool save();
    // A number that changes whenever the saved form could; nothing for an
    // entity that does not count, which is then compared by its bytes.
    virtual std::optional<std::uint64_t> changeCount() const { return std::nullopt; }
    // Reads the file from the configuration folder, or from the earlier
    // location when only that one exists. A missing, empty, oversized or
    // broken file leaves every field as it was.
    void load();

    // The bytes save writes.
    std::string xmlData() const;
    // Reads fields from a file's bytes; false when they are no XML document.
    bool loadXmlData(std::string_view bytes);

    // Parses a document quietly (no network, nothing written to the
    // terminal); nothing when the bytes are not well-formed XML.
    using Document = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;
    static Document readDocument(std::string_view bytes);

    // Helpers for the subclasses' fields.
    static xmlNodePtr addField(xmlNodePtr parent, const char* name, const char* type, const std::string& value);
    // The text of an element and everything in it.
    static std::string textOf(xmlNodePtr element);

private:
    std::string entityName_;
    // What the last successful save wrote, and where (guarded by the save lock).
    std::string lastSavedPath_;
    // The application folder lastSavedPath_ lies in.
    std::string lastSavedHome_;
    std::string lastSavedBytes_;
    std::optional<std::uint64_t> lastSavedChanges_;
    // When lastSavedPath_ was last seen to be there.
    std::chrono::steady_clock::time_point lastFoundAt_;
    static constexpr std::chrono::seconds kLookAgainAfter{1};
};

}  // namespace tarnwick
