/*
 * Maps a result code to its alert, or to the fallback for codes not in the table, and shows it
 * unless that alert is silent.
 */
#include "storage/AlertTable.h"

#include "platform/AlertView.h"

namespace tarnwick {

AlertTable::AlertTable(std::map<std::int32_t, Alert> rows, Alert fallback) : rows_(std::move(rows)), fallback_(std::move(fallback)) {}

const AlertTable::Alert& AlertTable::alertFor(std::int32_t result) const
{
    auto it = rows_.find(result);
    // The returned reference points into this table and lives as long as the table does.
    return it == rows_.end() ? fallback_ : it->second;
}

void AlertTable::show(std::int32_t result) const
{
    const Alert& alert = alertFor(result);
    if (alert.silent)
        return;
    AlertView::alertWithTitle(alert.title, alert.message).show();
}

}  // namespace tarnwick
