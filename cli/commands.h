// What the command needs besides calling the services.
#pragma once

// Runs every service on the bundled samples, writing into outDir.
int demo(const char* outDir);
