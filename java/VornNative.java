/**
 * The native methods of the graphics tool: clipboard, opening a file with its
 * program, cabinets, GIF transparency, JPEG saving and WAV to AU conversion.
 * Each returns 1 when its work was done and 0 when it was not. Calls from
 * several threads run side by side.
 *
 * <p>The class loads its library itself (see
 * {@link org.vornnative.internal.NativeLibrary}) when it is first used.
 */
public class VornNative {
    public static native int copyToClipboard(String text);

    public static native int showFile(String directory, String file);

    public static native int makeCab(String[] entries, String cabDirectory, String cabName);

    public static native int makeTransparent(String gifFile);

    public static native int saveJPEG(String jpegFile, int[] pixels, int width, int height);

    public static native int wav2au(String wavFile, String auFile);

    static {
        org.vornnative.internal.NativeLibrary.load();
    }
}
