/*
 * Edits the environment list by row index. It commits a row's name and value, replacing entries
 * that differ only in letter case, deletes a row, and swaps a row with its neighbour. A row at or
 * past the list's end is appended on commit; out-of-range rows are ignored by delete and move.
 */
#include "ui/env_var_list.h"

namespace {

bool HoldsWhiteSpace(const QString& name) {
  for (const QChar c : name)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  return false;
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

EnvCommit CommitEnvRow(QList<TZsaEnvEntry>& list, qsizetype row, const QString& name,
                       const QString& value, const std::function<bool()>& askReplace,
                       QList<qsizetype>& removed) {
  removed.clear();
  if (name.isEmpty()) return EnvCommit::EmptyName;
  const bool inList = row >= 0 && row < list.size();
  // An unchanged name (compared case-sensitively) skips the whitespace and duplicate checks.
  if (inList && list[row].name == name) {
    list[row].value = value;
    return EnvCommit::Accepted;
  }
  if (HoldsWhiteSpace(name)) return EnvCommit::WhiteSpace;
  bool another = false;
  for (qsizetype i = 0; i < list.size(); ++i)
    if (i != row && SameName(list[i].name, name)) another = true;
  if (another) {
    if (!askReplace()) return EnvCommit::Declined;
    // Goes backwards so that each removal leaves lower indices valid. For example, with row 3 and
    // duplicates at 1 and 5, 5 goes and then 1, row becomes 2, and removed is {5, 1}.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
      if (i == row || !SameName(list[i].name, name)) continue;
      list.removeAt(i);
      removed.append(i);
      if (i < row) --row;
    }
  }
  if (inList)
    list[row] = {name, value};
  else
    list.append({name, value});
  return EnvCommit::Accepted;
}

void DeleteEnvRow(QList<TZsaEnvEntry>& list, qsizetype row) {
  if (row >= 0 && row < list.size()) list.removeAt(row);
}

// Row 0 with step -1 gives other -1, so nothing moves and 0 is returned.
qsizetype MoveEnvRow(QList<TZsaEnvEntry>& list, qsizetype row, int step) {
  const qsizetype other = row + step;
  if (row < 0 || row >= list.size() || other < 0 || other >= list.size()) return row;
  list.swapItemsAt(row, other);
  return other;
}
