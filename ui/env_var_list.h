#pragma once
// The environment page's edits of the variable list. A row is addressed by its index: the list
// may hold names that differ only in letter case, so a name does not name one row. Rows from the
// list's size on are rows just inserted, not in the list yet.
#include <functional>

#include "ui/working_copy.h"

enum class EnvCommit { Accepted, EmptyName, WhiteSpace, Declined };

// Takes row's edited name and value into list. Another entry with the same name (in any letter
// case) is replaced only when askReplace says yes; then that name is left once, at this row, and
// removed holds the rows taken out, from the last to the first.
EnvCommit CommitEnvRow(QList<TZsaEnvEntry>& list, qsizetype row, const QString& name,
                       const QString& value, const std::function<bool()>& askReplace,
                       QList<qsizetype>& removed);
// Removes row from list; a row just inserted is in no entry and changes nothing.
void DeleteEnvRow(QList<TZsaEnvEntry>& list, qsizetype row);
// Swaps row with its neighbour above (step -1) or below (step 1) and gives the row now selected:
// the neighbour's index, or row itself at the top or bottom.
qsizetype MoveEnvRow(QList<TZsaEnvEntry>& list, qsizetype row, int step);
