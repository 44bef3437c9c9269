#pragma once

namespace vq {

// Combo boxes tell assistive technology their accessibleName as their name and their
// current item as their value. Qt's own combo interface on X11/Wayland gives the current
// item as the name too, so a screen reader would read "运营商" for "取号_运营商". Installed once
// per process; a combo without an accessibleName keeps its current item as its name.
void installComboAccessibility();

} // namespace vq
