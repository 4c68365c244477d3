// modupd2520: modules built on a PIC18F2520 or PIC18F252.
#include "ui/AppWindows.h"

int main(int argc, char** argv)
{
    return korv::RunProgram(argc, argv, korv::kProfile2520);
}
