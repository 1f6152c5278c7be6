package org.vornnative;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.FileSystems;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Objects;
import org.vornnative.internal.ImageRows;
import org.vornnative.internal.Natives;

/**
 * The six services of the native library for any Java program: the desktop
 * clipboard, opening a file with its program, cabinets, GIF transparency,
 * JPEG saving and WAV to AU conversion.
 *
 * <p><b>Results.</b> A call whose work was not done whole throws a
 * {@link VornException} whose reasons are what the library said during that
 * call; nothing of it reaches the standard streams, and no box is shown. A
 * call that did its work returns the warnings the library gave on the way,
 * usually none: a GIF whose image data breaks off is still written back as
 * far as it decoded, and {@code makeTransparent} then returns normally with
 * the warning "Gif decoder". A caller that must know reads the returned
 * list; one that does not may ignore it. The warnings are the call's own,
 * so no listener or shared state is involved.
 *
 * <p><b>Files.</b> Paths are of the default file system (any other gives
 * {@link IllegalArgumentException}); a relative path is taken from the
 * program's current directory unless a method says otherwise. A name reaches
 * the file system as UTF-8 and may hold at most 255 bytes and no U+0000
 * character: a longer one is refused, never cut, since cut it could name
 * another file. An output file replaces an existing one only once it is
 * written whole: after a failure an existing file is exactly as it was and
 * no partial file is left behind.
 *
 * <p><b>Arguments.</b> A null argument, or a null element of a list, throws
 * {@link NullPointerException} before anything is touched.
 *
 * <p><b>Threads.</b> Calls from several threads run side by side; each
 * call's reasons and warnings are its own, never another thread's.
 *
 * <p>The class loads its native library when first used (from
 * {@code java.library.path}, or the copy the jar carries); when none loads,
 * that first use throws {@link UnsatisfiedLinkError} saying where it looked.
 */
public final class Vorn {
    private Vorn() {}

    /**
     * Puts a text on the desktop's clipboard: under Wayland through
     * {@code wl-copy}, under X11 through {@code xclip} or {@code xsel}, on
     * Windows as {@code CF_TEXT}. The text is taken up to its first U+0000
     * character, as the clipboard's text format ends there.
     *
     * @param text the text, of any length
     * @return the warnings of a call that worked (none expected)
     * @throws VornException when the text did not reach the clipboard: no
     *     desktop session, no clipboard tool, a tool that failed, a clipboard
     *     held open by another program, or a text holding an unpaired
     *     surrogate. The clipboard may then be empty. Touches no file.
     * @throws NullPointerException when text is null
     */
    public static List<String> copyToClipboard(String text) throws VornException {
        Objects.requireNonNull(text, "text");
        String[][] said = new String[1][];
        int result = Natives.copyToClipboard(text, said);
        return outcome(result, said, "copyToClipboard: the text did not reach the clipboard");
    }

    /**
     * Opens a file with the program the desktop associates with it, as a
     * double click would, and returns once the program has started; it does
     * not wait for the program. The program is given the file's absolute
     * path and starts in a directory of the system's, so a relative path is
     * made absolute against the current directory first (the absolute path
     * must then fit in 255 bytes). On Linux the association comes from the
     * shared MIME database and the {@code mimeapps.list} files, with no
     * shell involved.
     *
     * @param file the file to open; only read, by the program started
     * @return the warnings of a call that worked (none expected)
     * @throws VornException when no program is associated with the file or
     *     the program could not be started
     * @throws NullPointerException when file is null
     * @throws IllegalArgumentException when file is not of the default file
     *     system
     */
    public static List<String> showFile(Path file) throws VornException {
        Path absolute = checked(file, "file").toAbsolutePath();
        Path parent = absolute.getParent();
        String directory = parent != null ? parent.toString() : absolute.toString();
        String[][] said = new String[1][];
        int result = Natives.showFile(directory, absolute.toString(), said);
        return outcome(result, said, "showFile: no program was started for " + absolute);
    }

    /**
     * Packs files into one MSZIP cabinet, one cabinet folder (compressed as
     * one stream) for each non-empty {@link CabFolder}, in order. Relative
     * files are read from the cabinet's folder. The cabinet is built under a
     * fresh name beside {@code cabinet} and renamed into place only once
     * whole, so an existing cabinet of that name is replaced only by a
     * complete one.
     *
     * @param cabinet the cabinet file to write, at most 255 bytes
     * @param folders the folders, each listing its files and their stored
     *     names
     * @return the warnings of a call that worked (none expected)
     * @throws VornException when the cabinet was not made: a file that
     *     cannot be opened or read (the reasons hold the cabinet library's
     *     line, such as "FCIAddFile() failed: code 1 [Failure opening file to
     *     be stored in cabinet]", and the entry), a cabinet that cannot be
     *     written, a name too long, or no cabinet library. An existing
     *     cabinet is then left as it was and no partial one remains.
     * @throws NullPointerException when an argument, a folder, or a file or
     *     name in one is null
     * @throws IllegalArgumentException when a path is not of the default
     *     file system, or the cabinet path names no file
     */
    public static List<String> makeCab(Path cabinet, List<CabFolder> folders) throws VornException {
        checked(cabinet, "cabinet");
        Objects.requireNonNull(folders, "folders");
        Path fileName = cabinet.getFileName();
        if (fileName == null) throw new IllegalArgumentException("the cabinet path names no file: " + cabinet);
        Path parent = cabinet.getParent();
        String directory = "";
        if (parent != null) {
            directory = parent.toString();
            if (!directory.endsWith(File.separator)) directory += File.separator;
        }
        List<String> entries = new ArrayList<>();
        List<String> names = new ArrayList<>();
        for (CabFolder folder : folders) {
            Objects.requireNonNull(folder, "a folder");
            if (folder.files().isEmpty()) continue;
            if (!entries.isEmpty()) {
                entries.add("+");
                names.add("+");
            }
            for (int i = 0; i < folder.files().size(); ++i) {
                String entry = checked(folder.files().get(i), "a file").toString();
                // A lone "+" entry closes a folder: a file of that name is named through its folder.
                entries.add(entry.equals("+") ? "." + File.separator + "+" : entry);
                names.add(folder.names().get(i));
            }
        }
        String[][] said = new String[1][];
        int result = Natives.makeCab(entries.toArray(new String[0]), names.toArray(new String[0]), directory,
                                     fileName.toString(), said);
        return outcome(result, said, "makeCab: " + cabinet + ": not done");
    }

    /**
     * Makes the colour of a GIF picture's top-left pixel transparent and
     * rewrites the file as GIF89a with that colour declared transparent. A
     * GIF that already declares a transparent colour is left as it is. Only
     * the first image of the file is kept.
     *
     * <p>A GIF whose image data breaks off or is damaged is written back as
     * far as it decoded; the call returns normally with the warning "Gif
     * decoder".
     *
     * @param gif the GIF file, read and then replaced
     * @return the warnings of a call that worked, such as "Gif decoder"
     * @throws VornException when the file is missing ("File not found: "
     *     and the file), is not a GIF ("Bad format: " and the file), holds no
     *     image, or could not be written ("Cannot write file"); the file is
     *     then left exactly as it was
     * @throws NullPointerException when gif is null
     * @throws IllegalArgumentException when gif is not of the default file
     *     system
     */
    public static List<String> makeTransparent(Path gif) throws VornException {
        String name = checked(gif, "gif").toString();
        String[][] said = new String[1][];
        int result = Natives.makeTransparent(name, said);
        return outcome(result, said, "makeTransparent: " + gif + ": not done");
    }

    /**
     * Saves a picture as a baseline JFIF file at quality 90. Element
     * {@code y * width + x} of {@code pixels} is the pixel at column x of
     * row y, top row first, as 0xRRGGBB; bits 24 to 31 are ignored, and
     * elements past {@code width * height} are not read. The array is held
     * still for the compressor one band of about 256 KB of rows at a time,
     * so the JVM's collector waits for one band only.
     *
     * @param jpeg the JPEG file to write
     * @param pixels the picture's pixels
     * @param width the picture's width in pixels
     * @param height the picture's height in pixels
     * @return the warnings of a call that worked (the JPEG library's, if any)
     * @throws VornException when the file was not written whole: a width or
     *     height of 0 (the JPEG library's "Empty JPEG image (DNL not
     *     supported)"), a negative size or fewer elements than the picture
     *     needs, a file that cannot be created ("Cannot create file: " and
     *     the file) or written ("Cannot write file"). An existing file is
     *     then left as it was and no partial file remains.
     * @throws NullPointerException when jpeg or pixels is null
     * @throws IllegalArgumentException when jpeg is not of the default file
     *     system
     */
    public static List<String> saveJPEG(Path jpeg, int[] pixels, int width, int height) throws VornException {
        String name = checked(jpeg, "jpeg").toString();
        Objects.requireNonNull(pixels, "pixels");
        String[][] said = new String[1][];
        int result = Natives.saveJPEG(name, pixels, width, height, said);
        return outcome(result, said, "saveJPEG: " + jpeg + ": not done");
    }

    /**
     * Saves a picture of any type as a baseline JFIF file at quality 90, its
     * colours as {@link BufferedImage#getRGB(int, int)} gives them (alpha
     * ignored). The rows are read a band of about 256 KB at a time while the
     * file is written, so a large picture is never copied whole; the picture
     * must not change during the call.
     *
     * @param jpeg the JPEG file to write
     * @param image the picture
     * @return the warnings of a call that worked (the JPEG library's, if any)
     * @throws VornException when the file was not written whole, as for
     *     {@link #saveJPEG(Path, int[], int, int)}; an existing file is then
     *     left as it was and no partial file remains
     * @throws NullPointerException when jpeg or image is null
     * @throws IllegalArgumentException when jpeg is not of the default file
     *     system
     */
    public static List<String> saveJPEG(Path jpeg, BufferedImage image) throws VornException {
        String name = checked(jpeg, "jpeg").toString();
        Objects.requireNonNull(image, "image");
        String[][] said = new String[1][];
        int result = Natives.saveImage(name, new ImageRows(image), image.getWidth(), image.getHeight(), said);
        return outcome(result, said, "saveJPEG: " + jpeg + ": not done");
    }

    /**
     * Converts a WAV sound into an AU sound: the first channel (others are
     * dropped), 8012 frames a second picked from the source's frames, one
     * 8-bit mu-law byte each. PCM of 1 to 32 bits, IEEE float of 32 or 64
     * bits, A-law, mu-law and their extensible forms convert; other codings
     * are refused. An empty sound gives a header-only AU file.
     *
     * @param wav the WAV file, only read
     * @param au the AU file to write; it may be the WAV file itself
     * @return the warnings of a call that worked (none expected)
     * @throws VornException when the sound was not converted whole: a
     *     missing WAV ("File not found: " and the file), one of a coding that
     *     does not convert ("Bad format: " and the file), a read that failed
     *     ("Cannot read file"), an AU file that cannot be created ("Cannot
     *     create file: " and the file) or written ("Cannot write file"). An
     *     existing AU file is then left as it was and no partial file
     *     remains.
     * @throws NullPointerException when wav or au is null
     * @throws IllegalArgumentException when wav or au is not of the default
     *     file system
     */
    public static List<String> wav2au(Path wav, Path au) throws VornException {
        String wavName = checked(wav, "wav").toString();
        String auName = checked(au, "au").toString();
        String[][] said = new String[1][];
        int result = Natives.wav2au(wavName, auName, said);
        return outcome(result, said, "wav2au: " + au + ": not done (from " + wav + ")");
    }

    private static Path checked(Path path, String what) {
        Objects.requireNonNull(path, what);
        if (path.getFileSystem() != FileSystems.getDefault())
            throw new IllegalArgumentException(what + " is not of the default file system: " + path.toUri());
        return path;
    }

    private static List<String> outcome(int result, String[][] said, String fallback) throws VornException {
        List<String> reasons = said[0] != null ? Arrays.asList(said[0].clone()) : Collections.<String>emptyList();
        if (result == 1) return Collections.unmodifiableList(reasons);
        throw new VornException(reasons.isEmpty() ? Collections.singletonList(fallback) : reasons);
    }
}
