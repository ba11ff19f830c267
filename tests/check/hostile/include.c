/* Built with -DPROJECT_FILE='"<absolute path>"': a source that brings in a
   file of the project. */
#include PROJECT_FILE
