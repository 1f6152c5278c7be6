import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * While makeCab packs relative entries from its own folder and showFile
 * starts a program (the run's XDG folders hold no association, so none is
 * found), another thread of the same JVM writes and reads files by relative
 * names: every one lands in the JVM's current directory, none in the
 * cabinet's folder.
 */
class RelativeFilesTest {
    @TempDir
    Path scratch;

    @Test
    void anotherThreadsRelativeFilesStayInTheJvmsDirectory() throws Exception {
        Path folder = VornTestSupport.fresh(scratch, "relative-cab");
        List<String> entries = new ArrayList<>();
        byte[] bytes = new byte[400_000];
        for (int i = 0; i < bytes.length; ++i) bytes[i] = (byte) ((i * 2654435761L) >>> 24);
        for (int i = 0; i < 30; ++i) {
            bytes[0] = (byte) i;
            Files.write(folder.resolve("part" + i + ".bin"), bytes);
            entries.add("part" + i + ".bin");
        }
        String prefix = "vorn-relative-" + ProcessHandle.current().pid() + "-";
        Path cwd = Paths.get("").toAbsolutePath();
        Files.write(folder.resolve(prefix + "settings.txt"), "the cabinet folder's".getBytes(StandardCharsets.UTF_8));
        File settings = new File(prefix + "settings.txt");  // relative: the process's directory
        try (FileOutputStream out = new FileOutputStream(settings)) {
            out.write("the JVM's".getBytes(StandardCharsets.UTF_8));
        }
        AtomicInteger written = new AtomicInteger();
        AtomicInteger wrong = new AtomicInteger();
        AtomicBoolean done = new AtomicBoolean();
        Thread writer = new Thread(() -> {
            while (!done.get()) {
                String name = prefix + written.get() + ".txt";
                try {
                    try (FileOutputStream out = new FileOutputStream(name)) {
                        out.write(name.getBytes(StandardCharsets.UTF_8));
                    }
                    byte[] back;
                    try (FileInputStream in = new FileInputStream(name)) {
                        back = in.readAllBytes();
                    }
                    byte[] own;
                    try (FileInputStream in = new FileInputStream(settings)) {
                        own = in.readAllBytes();
                    }
                    if (!name.equals(new String(back, StandardCharsets.UTF_8))
                            || !"the JVM's".equals(new String(own, StandardCharsets.UTF_8))) wrong.incrementAndGet();
                } catch (IOException e) {
                    wrong.incrementAndGet();
                }
                written.incrementAndGet();
            }
        });
        writer.start();
        String[] list = entries.toArray(new String[0]);
        int made = 0;
        try {
            do {
                made += VornNative.makeCab(list, folder + "/", "pack.cab");
                VornNative.showFile(folder.toString(), prefix + "settings.txt");
            } while (written.get() < 300);
        } finally {
            done.set(true);
            writer.join();
        }
        List<Path> mine;
        try (Stream<Path> s = Files.list(cwd)) {
            mine = s.filter(p -> p.getFileName().toString().startsWith(prefix)).toList();
        }
        for (Path p : mine) Files.delete(p);
        assertTrue(made > 0, "makeCab made the cabinet");
        assertEquals(0, wrong.get(), "files the other thread wrote or read elsewhere than where it put them");
        try (Stream<Path> s = Files.list(folder)) {
            List<String> strays = s.map(p -> p.getFileName().toString())
                .filter(n -> n.startsWith(prefix) && !n.endsWith("settings.txt")).toList();
            assertTrue(strays.isEmpty(), "no file of the other thread in the cabinet's folder: " + strays);
        }
        assertEquals(written.get() + 1, mine.size(), "the other thread's files in the JVM's current directory");
    }
}
