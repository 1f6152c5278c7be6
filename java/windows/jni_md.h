/* The machine-dependent part of jni.h for Windows with mingw-w64. */
#ifndef VORN_JNI_MD_H
#define VORN_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
