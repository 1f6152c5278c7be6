package vorn.api.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.JarFile;
import java.util.zip.ZipEntry;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The jar as other programs meet it: a program in a package of its own on
 * the class path and as a module on the module path, each compiled against
 * the jar alone and using every method of Vorn; a Java 8-level program
 * using VornNative from the same jar; a JVM whose calls fail, which prints
 * nothing the program did not print itself, also past a file size limit;
 * the javadoc beside the jar.
 */
class VornPackagingTest {
    // The programs are compiled in this JVM: a runtime without javac (the
    // arm64 JRE a cross build's tests run on) cannot.
    @org.junit.jupiter.api.BeforeAll
    static void needsACompiler() {
        org.junit.jupiter.api.Assumptions.assumeTrue(javax.tools.ToolProvider.getSystemJavaCompiler() != null,
            "this JVM is a runtime without javac");
    }

    @TempDir
    Path dir;

    // Every method of Vorn, each call's outcome on a line; the files it makes
    // are checked by the test.
    static final String PROGRAM = String.join("\n",
        "package vorn.app;",
        "import java.awt.image.BufferedImage;",
        "import java.nio.file.*;",
        "import java.util.List;",
        "import org.vornnative.*;",
        "public final class Main {",
        "    interface Call { List<String> call() throws Exception; }",
        "    static void say(String what, Call call) {",
        "        try { System.out.println(what + \" returned \" + call.call()); }",
        "        catch (VornException e) { System.out.println(what + \" threw \" + e.getReasons()); }",
        "        catch (Exception e) { System.out.println(what + \" failed \" + e); }",
        "    }",
        "    public static void main(String[] args) {",
        "        Path dir = Paths.get(args[0]);",
        "        Path data = Paths.get(args[1]);",
        "        say(\"makeTransparent\", () -> Vorn.makeTransparent(dir.resolve(\"a.gif\")));",
        "        int[] pixels = new int[64 * 48];",
        "        for (int i = 0; i < pixels.length; ++i) pixels[i] = (i % 64) < 32 ? 0xFF0000 : 0x0000FF;",
        "        say(\"saveJPEG pixels\", () -> Vorn.saveJPEG(dir.resolve(\"p.jpg\"), pixels, 64, 48));",
        "        BufferedImage image = new BufferedImage(64, 48, BufferedImage.TYPE_INT_RGB);",
        "        image.setRGB(0, 0, 64, 48, pixels, 0, 64);",
        "        say(\"saveJPEG image\", () -> Vorn.saveJPEG(dir.resolve(\"i.jpg\"), image));",
        "        say(\"wav2au\",",
        "            () -> Vorn.wav2au(data.resolve(\"wav/stereo-s16-44100.wav\"), dir.resolve(\"s.au\")));",
        "        say(\"makeCab\", () -> Vorn.makeCab(dir.resolve(\"c.cab\"),",
        "            List.of(CabFolder.of(Paths.get(\"a.gif\")),",
        "                    CabFolder.of().with(Paths.get(\"p.jpg\"), \"pics/p.jpg\"))));",
        "        say(\"copyToClipboard\", () -> Vorn.copyToClipboard(\"text\"));",
        "        say(\"showFile\", () -> Vorn.showFile(dir.resolve(\"nothing.vorn-no-such-type\")));",
        "        say(\"makeTransparent missing\", () -> Vorn.makeTransparent(dir.resolve(\"missing.gif\")));",
        "    }",
        "}",
        "");

    static String lines(Path dir, String gif, boolean desktop) {
        return String.join("\n",
            "makeTransparent returned []",
            "saveJPEG pixels returned []",
            "saveJPEG image returned []",
            "wav2au returned []",
            "makeCab returned []",
            desktop ? "copyToClipboard returned []"
                    : "copyToClipboard threw [no desktop session (DISPLAY and WAYLAND_DISPLAY are unset)]",
            "showFile threw [showFile: no program was started for " + dir.resolve("nothing.vorn-no-such-type") + "]",
            "makeTransparent missing threw [File not found: " + dir.resolve("missing.gif") + "]",
            "");
    }

    static void compile(String... args) {
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        ByteArrayOutputStream errors = new ByteArrayOutputStream();
        int status = javac.run(null, errors, errors, args);
        assertEquals(0, status, "javac " + String.join(" ", args) + ":\n" + errors.toString(StandardCharsets.UTF_8));
    }

    static String compileFailure(String... args) {
        JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
        ByteArrayOutputStream errors = new ByteArrayOutputStream();
        assertNotEquals(0, javac.run(null, errors, errors, args), "javac should refuse " + String.join(" ", args));
        return errors.toString(StandardCharsets.UTF_8);
    }

    Path work() throws IOException {
        Path work = Files.createDirectories(dir.resolve("work"));
        Fixtures.copy("gif/tiny-5x3.gif", work, "a.gif");
        Files.writeString(work.resolve("nothing.vorn-no-such-type"), "?");
        return work;
    }

    // What the program made: the GIF now transparent, two JPEGs djpeg reads
    // alike, an AU file sox reads, a cabinet cabextract tests whole.
    static void checkOutputs(Path work) throws Exception {
        Fixtures.Gif before = Fixtures.readGif(Fixtures.data("gif/tiny-5x3.gif"));
        Fixtures.checkTransparent(before, work.resolve("a.gif"));
        assertArrayEquals(Fixtures.djpeg(work.resolve("p.jpg")), Fixtures.djpeg(work.resolve("i.jpg")));
        assertEquals(8012, Fixtures.checkAu(work.resolve("s.au")));
        Fixtures.Run list = Fixtures.run(List.of("cabextract", "-t", work.resolve("c.cab").toString()), null);
        assertEquals(0, list.exit, list.toString());
        assertTrue(list.out.contains("a.gif") && list.out.contains("pics/p.jpg"), list.out);
    }

    static boolean desktop() {
        return System.getenv("DISPLAY") != null || System.getenv("WAYLAND_DISPLAY") != null;
    }

    Path source(String name, String text) throws IOException {
        Path file = dir.resolve("src").resolve(name);
        Files.createDirectories(file.getParent());
        Files.writeString(file, text);
        return file;
    }

    @Test
    void namedPackageOnTheClassPath() throws Exception {
        Path main = source("vorn/app/Main.java", PROGRAM);
        Path classes = dir.resolve("classes");
        compile("--release", "11", "-Werror", "-cp", Fixtures.jar().toString(), "-d", classes.toString(),
                main.toString());
        Path work = work();
        Fixtures.Run r = Fixtures.run(List.of(Fixtures.java(), "-Djava.library.path=" + Fixtures.libraryPath(),
            "-cp", Fixtures.jar() + File.pathSeparator + classes, "vorn.app.Main", work.toString(),
            System.getProperty("vorn.data")), work);
        assertEquals(0, r.exit, r.toString());
        assertEquals(lines(work, "a.gif", desktop()), r.out);
        assertEquals("", r.err, "nothing but the program's own lines");
        checkOutputs(work);
    }

    @Test
    void moduleOnTheModulePath() throws Exception {
        source("vorn.app/vorn/app/Main.java", PROGRAM);
        Path info = source("vorn.app/module-info.java", "module vorn.app { requires org.vornnative; }\n");
        Path classes = dir.resolve("mods/vorn.app");
        compile("--release", "11", "-Werror", "--module-path", Fixtures.jar().toString(), "-d", classes.toString(),
                info.toString(), dir.resolve("src/vorn.app/vorn/app/Main.java").toString());
        Path work = work();
        Fixtures.Run r = Fixtures.run(List.of(Fixtures.java(), "-Djava.library.path=" + Fixtures.libraryPath(),
            "--module-path", Fixtures.jar() + File.pathSeparator + classes, "-m", "vorn.app/vorn.app.Main",
            work.toString(), System.getProperty("vorn.data")), work);
        assertEquals(0, r.exit, r.toString());
        assertEquals(lines(work, "a.gif", desktop()), r.out);
        assertEquals("", r.err);
        checkOutputs(work);

        // The module exports its API alone.
        Path sneaky = source("vorn.sneak/vorn/sneak/Sneak.java",
            "package vorn.sneak; public class Sneak { Object o = org.vornnative.internal.Natives.class; }\n");
        Path sneakyInfo = source("vorn.sneak/module-info.java", "module vorn.sneak { requires org.vornnative; }\n");
        String refused = compileFailure("--module-path", Fixtures.jar().toString(), "-d",
                                        dir.resolve("sneak").toString(), sneakyInfo.toString(), sneaky.toString());
        assertTrue(refused.contains(
                       "package org.vornnative.internal is declared in module org.vornnative, which does not export it"),
                   refused);
        Fixtures.Run describe = Fixtures.run(List.of(Fixtures.java(), "--module-path", Fixtures.jar().toString(),
                                                     "--describe-module", "org.vornnative"), null);
        assertEquals(0, describe.exit, describe.toString());
        assertTrue(describe.out.contains("exports org.vornnative\n"), describe.out);
        assertTrue(describe.out.contains("requires java.desktop transitive"), describe.out);
        assertFalse(describe.out.contains("exports org.vornnative.internal"), describe.out);
    }

    // A Java 8 program of the unnamed package uses VornNative from the same jar.
    @Test
    void java8ProgramUsesVornNative() throws Exception {
        Path main = source("Old.java", String.join("\n",
            "public class Old {",
            "    public static void main(String[] args) {",
            "        System.out.println(VornNative.makeTransparent(args[0]) + \" \"",
            "            + VornNative.saveJPEG(args[1], new int[] {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, 2, 2)",
            "            + \" \"",
            "            + VornNative.makeTransparent(args[0] + \".missing\"));",
            "    }",
            "}", ""));
        Path classes = dir.resolve("old");
        compile("--release", "8", "-Xlint:all", "-Werror", "-cp", Fixtures.jar().toString(), "-d", classes.toString(),
                main.toString());
        byte[] header = Files.readAllBytes(classes.resolve("Old.class"));
        assertEquals(52, header[7], "a Java 8 class file");
        Path work = work();
        Fixtures.Run r = Fixtures.run(List.of(Fixtures.java(), "-Djava.library.path=" + Fixtures.libraryPath(),
            "-cp", Fixtures.jar() + File.pathSeparator + classes, "Old", work.resolve("a.gif").toString(),
            work.resolve("o.jpg").toString()), work);
        assertEquals(0, r.exit, r.toString());
        assertEquals("1 1 0\n", r.out);
        assertEquals(2, Fixtures.djpeg(work.resolve("o.jpg"))[0]);
    }

    @Test
    void jarIsMultiRelease() throws Exception {
        try (JarFile jar = new JarFile(Fixtures.jar().toFile())) {
            assertEquals("true", jar.getManifest().getMainAttributes().getValue("Multi-Release"));
            ZipEntry info = jar.getEntry("META-INF/versions/9/module-info.class");
            assertNotNull(info, "the module's descriptor is for Java 9 on");
            assertEquals(null, jar.getEntry("module-info.class"), "a Java 8 VM sees no descriptor");
            for (String name : List.of("VornNative.class", "org/vornnative/Vorn.class",
                                       "org/vornnative/VornException.class", "org/vornnative/CabFolder.class",
                                       "org/vornnative/internal/Natives.class")) {
                ZipEntry entry = jar.getEntry(name);
                assertNotNull(entry, name);
                try (InputStream in = jar.getInputStream(entry)) {
                    byte[] header = in.readNBytes(8);
                    assertEquals(52, header[7], name + " loads on Java 8");
                }
            }
        }
    }

    @Test
    void javadocIsPackedBesideTheJar() throws Exception {
        Path javadoc = Paths.get(System.getProperty("vorn.javadoc"));
        try (JarFile jar = new JarFile(javadoc.toFile())) {
            List<String> pages = new ArrayList<>();
            jar.stream().forEach(e -> pages.add(e.getName()));
            for (String page : List.of("org/vornnative/Vorn.html", "org/vornnative/VornException.html",
                                       "org/vornnative/CabFolder.html", "index.html"))
                assertTrue(pages.contains(page), page + " in " + pages);
            assertFalse(pages.stream().anyMatch(p -> p.contains("internal")), "the internal package is not documented");
            String vorn;
            try (InputStream in = jar.getInputStream(jar.getEntry("org/vornnative/Vorn.html"))) {
                vorn = new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
            for (String method :
                 List.of("copyToClipboard", "showFile", "makeCab", "makeTransparent", "saveJPEG", "wav2au"))
                assertTrue(vorn.contains("id=\"" + method + "("), method + " is documented");
        }
    }

    // Past a file size limit every writer fails part way: the exception says
    // so, the old files stay, and the child prints nothing of the library's.
    @Test
    void failedWritesUnderAFileSizeLimit() throws Exception {
        Path work = Files.createDirectories(dir.resolve("limited"));
        Fixtures.copy("gif/photo-640x480.gif", work, "photo.gif");
        byte[] photo = Files.readAllBytes(work.resolve("photo.gif"));
        byte[] old = "an earlier file".getBytes(StandardCharsets.US_ASCII);
        for (String kept : List.of("kept.jpg", "kept.au", "kept.cab")) Files.write(work.resolve(kept), old);
        List<String> command = new ArrayList<>(List.of("sh", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\""));
        command.addAll(Fixtures.childJvm(VornChild.class, work.toString()));
        Fixtures.Run r = Fixtures.run(command, work);
        assertEquals(0, r.exit, r.toString());
        String writeError = "[Cannot write file, Output file write error --- out of disk space?]";
        assertEquals(String.join("\n",
            "child: saveJPEG pixels threw " + writeError,
            "child: saveJPEG image threw " + writeError,
            "child: wav2au threw [Cannot write file]",
            "child: makeTransparent threw [Cannot write file]",
            "child: makeCab threw [FCIAddFile() failed: code 4 [Could not create a temporary file], "
                + "Could not create a temporary file: photo.gif]",
            "child: makeTransparent missing threw [File not found: " + work.resolve("missing.gif") + "]",
            "child: saveJPEG width 0 threw [Empty JPEG image (DNL not supported)]",
            "child: makeCab missing threw [FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet], "
                + "Failure opening file to be stored in cabinet: missing]",
            "child: done", ""), r.out);
        assertEquals("", r.err, "nothing of the library's on standard error");
        for (String kept : List.of("kept.jpg", "kept.au", "kept.cab"))
            assertArrayEquals(old, Files.readAllBytes(work.resolve(kept)), kept);
        assertArrayEquals(photo, Files.readAllBytes(work.resolve("photo.gif")));
        assertEquals(Arrays.asList("kept.au", "kept.cab", "kept.jpg", "photo.gif"), Fixtures.names(work));
    }
}
