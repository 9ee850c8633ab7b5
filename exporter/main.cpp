// tirv-exporter: Prometheus' view of a site's TIRV devices.

#include "exporter/Main.h"

int main(int argc, char** argv) { return tirv::exporter::RunExporter(argc, argv); }
