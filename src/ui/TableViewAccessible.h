// TableViewAccessible: how a screen reader sees a TableView. Rows are list items named by their
// title and detail (section headers are headings); the header laid over the rows (the search
// bar) and views embedded in rows (the transport controls) are children too. A row counts as
// showing only while its list is on screen, and as focused only while its list has the keyboard
// focus, so the lists of tabs that are not shown say nothing.
//
// Threads: main thread only.
#pragma once

namespace velmor {

// Installs the factory that makes them; TableView's constructor calls it.
void installTableViewAccessibility();

} // namespace velmor
