/* The machine-dependent part of jni.h for Windows with mingw-w64. */
#ifndef VORN_JNI_MD_H
#define VORN_JNI_MD_H

#ifdef _WIN64
#define JNIEXPORT __declspec(dllexport)
#else
/* VornNative32.def exports each entry point under the two names a 32-bit
   JVM looks up; dllexport would add a third, _name@bytes without its
   underscore, which no JVM asks for. */
#define JNIEXPORT
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
