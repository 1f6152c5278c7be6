import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The class loads its library and every native method is bound to it. */
class LoadTest {
    static Stream<Arguments> natives() {
        return Stream.of(
            Arguments.of("copyToClipboard", new Class<?>[] {String.class}, new Object[] {null}),
            Arguments.of("showFile", new Class<?>[] {String.class, String.class}, new Object[] {null, null}),
            Arguments.of("makeCab", new Class<?>[] {String[].class, String.class, String.class},
                         new Object[] {null, null, null}),
            Arguments.of("makeTransparent", new Class<?>[] {String.class}, new Object[] {null}),
            Arguments.of("saveJPEG", new Class<?>[] {String.class, int[].class, int.class, int.class},
                         new Object[] {null, null, 1, 1}),
            Arguments.of("wav2au", new Class<?>[] {String.class, String.class}, new Object[] {null, null}));
    }

    @Test
    void theClassIsInTheUnnamedPackage() throws Exception {
        assertTrue(Class.forName("VornNative").getPackageName().isEmpty());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("natives")
    void isPublicStaticNativeAndBound(String name, Class<?>[] parameters, Object[] nulls) throws Exception {
        Method m = Class.forName("VornNative").getDeclaredMethod(name, parameters);
        int mod = m.getModifiers();
        assertTrue(Modifier.isPublic(mod) && Modifier.isStatic(mod) && Modifier.isNative(mod),
                   name + " is public static native");
        assertSame(int.class, m.getReturnType(), name + " returns int");
        Object result;
        try {
            result = m.invoke(null, nulls);
        } catch (InvocationTargetException e) {
            throw new AssertionError(name + " is not bound to the library: " + e.getCause(), e.getCause());
        }
        assertEquals(0, result, name + " with null arguments gives 0");
    }
}
