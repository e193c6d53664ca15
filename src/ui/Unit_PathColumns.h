#pragma once
// Lists that show paths: a path's end names the file, so a path too long
// for its column loses its start, not its middle; the hint has it whole.

#include <initializer_list>

class QTreeView;

void ElidePathsAtStart(QTreeView* View, std::initializer_list<int> Columns);
