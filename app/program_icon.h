#pragma once

#include <QIcon>

namespace tesmara {

// The program's own icon, the picture installed with its desktop entry, drawn at
// the sizes task bars and window switchers ask for.
QIcon ProgramIcon();

}  // namespace tesmara
