// Start-up look of the programs: the embedded fonts and the dark style sheet.
#ifndef ZEL_APP_STYLE_H
#define ZEL_APP_STYLE_H

class QApplication;

// Makes the resources of this library reachable (static linking drops them
// otherwise). Safe to call more than once.
void init_app_resources();

// Registers the embedded Hack fonts (substitute of "monospace") and DejaVu Sans
// (the application font, 10 points); logs and falls back when they fail.
void install_app_fonts(QApplication &app);

// Loads the dark style sheet matching the running Qt version into app.
void install_app_style_sheet(QApplication &app);

#endif
