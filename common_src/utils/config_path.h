// The programs' configuration folder: a process-wide path filled once at
// start-up, and the "folder/name" paths of the files kept there.
#ifndef ZEL_CONFIG_PATH_H
#define ZEL_CONFIG_PATH_H

#define CONFIG_PATH_SIZE 4096

// UTF-8, NUL-terminated; empty until init_config_folder succeeds.
extern char config_folder[CONFIG_PATH_SIZE];

// Writes "folder/name" into path (CONFIG_PATH_SIZE bytes). False, with path
// empty, when it does not fit.
bool format_config_path(char *path, const char *folder, const char *name);

// Fills config_folder with the writable generic configuration location, made
// with its parents. False (folder left empty, reason logged) when the path
// does not fit.
bool init_config_folder();

#endif
