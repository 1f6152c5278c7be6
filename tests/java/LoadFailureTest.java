import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Without the library the class says what is missing and where it looked:
 * the library path, then the jar, here the classes alone without natives.
 */
class LoadFailureTest {
    @TempDir
    Path scratch;

    // Every class of VornNative.jar, and nothing else of it.
    static String copyClasses(Path classes) throws Exception {
        String jar = null;
        for (String entry : System.getProperty("java.class.path").split(File.pathSeparator)) {
            if (entry.endsWith("VornNative.jar")) jar = entry;
        }
        assertTrue(jar != null, "VornNative.jar is on the class path");
        int copied = 0;
        try (JarFile file = new JarFile(jar)) {
            for (Enumeration<JarEntry> e = file.entries(); e.hasMoreElements();) {
                JarEntry entry = e.nextElement();
                if (!entry.getName().endsWith(".class") || entry.getName().startsWith("META-INF/")) continue;
                Path target = classes.resolve(entry.getName());
                Files.createDirectories(target.getParent());
                try (InputStream in = file.getInputStream(entry)) {
                    Files.copy(in, target);
                }
                ++copied;
            }
        }
        assertTrue(Files.exists(classes.resolve("VornNative.class")) && copied > 1,
                   "the jar's classes were copied: " + copied);
        return jar;
    }

    @Test
    void theErrorNamesEveryPlaceTried() throws Exception {
        Path empty = VornTestSupport.fresh(scratch, "nolib");
        Path classes = VornTestSupport.fresh(scratch, "classes");
        String jar = copyClasses(classes);
        List<String> path = new ArrayList<>(List.of(classes.toString()));
        for (String entry : System.getProperty("java.class.path").split(File.pathSeparator)) {
            if (!entry.equals(jar)) path.add(entry);
        }
        VornTestSupport.Result r =
            VornTestSupport.childJvm(empty.toString(), String.join(File.pathSeparator, path), "loadOnly", 60);
        assertTrue(r.exit != 0 && r.exit != -1, "the class fails to load without its library (exit " + r.exit + ")");
        assertTrue(r.err.contains("VornNative: cannot load the native library libVornNative.so"),
                   "the error names the library: " + r.err);
        assertTrue(r.err.contains("java.library.path \"" + empty + "\""), "the error names java.library.path: " + r.err);
        assertTrue(r.err.contains("native/" + System.getenv().getOrDefault("VORN_NATIVE_FOLDER", "linux-x86_64")
                                  + ": the jar carries no library for this machine"),
                   "the error says the jar was tried: " + r.err);
        assertFalse(r.text().contains("loaded"), "nothing ran after the failure");
    }
}
