import { render } from './vendor.js';

render(document.getElementById('root'), 'كافينو');
